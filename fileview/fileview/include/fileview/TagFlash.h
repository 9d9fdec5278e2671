#pragma once
// The tag cloud (knowledge cube) of the documents-of-a-tag page: the tags that share
// documents with one tag, turned into heat and association levels and handed to the
// tag-cloud movie as one "<sourceTag>" text. A click on a tag in the movie moves the page
// to that tag; a choice in the tag-type box redraws the cloud for that type.
#include <QComboBox>
#include <QString>
#include <QWidget>

#include <vector>

#include "global/DBRecords.h"

class CMainFileInfoDlg;
class CShockwaveFlash1;

class CTagFlash : public QWidget {
    Q_OBJECT
public:
    explicit CTagFlash(QWidget* parent = nullptr);
    ~CTagFlash() override;

    // Makes the movie player (control 4009) and the hidden tag-type box (control 4011).
    bool Create(QWidget* parent, const QRect& rect, int id);
    void SetMainDlgWnd(CMainFileInfoDlg* frame) { m_pFrame = frame; }
    void LoadTagTypeInfo();
    void DrawTagCube(int tagId, const QString& tagName, int heatLevels, int assocLevels, const QString& tagType);
    void Generation(int heatLevels, int assocLevels);

    // Levels 1 … levels for values sorted ascending (the small-cloud rule raises every
    // level below 3 to 3 when there are fewer than five values).
    static std::vector<int> Scale(const std::vector<int>& sorted, int levels, bool smallCloudRule);
    // The external-interface request that hands the cloud to the movie.
    QString BuildRequest(int tagId, const QString& tagName) const;

    int m_nCurTagID = 0;
    std::vector<TagList> m_vNodes;
    std::vector<TagRelation> m_vRelations;
    std::vector<int> m_vHeat;
    std::vector<int> m_vAssociation;

    QComboBox* TypeBox() const { return m_ComBoTagType; }
    CShockwaveFlash1* Movie() const { return m_fhTagCube; }
    // The request last handed to the movie.
    const QString& LastRequest() const { return m_lastRequest; }

public slots:
    void OnFlashCallShockwaveflash1(const QString& request);
    void OnSelchangeCmbtagtype(int index);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void CreateMovie();
    void PlaceBox();
    void PostToPage(uintptr_t wParam, intptr_t lParam);

    QComboBox* m_ComBoTagType = nullptr;
    CShockwaveFlash1* m_fhTagCube = nullptr;
    bool m_bBoxPlaced = false;
    CMainFileInfoDlg* m_pFrame = nullptr;
    QString m_lastRequest;
};
